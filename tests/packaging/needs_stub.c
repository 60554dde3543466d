/* A program that needs its stub library, for check_needed_test.py. */
int haulmark_packaging_stub(void);
int main(void) { return haulmark_packaging_stub(); }
