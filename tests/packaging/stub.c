/* A library that only carries a soname, for check_needed_test.py. */
int haulmark_packaging_stub(void) { return 0; }
