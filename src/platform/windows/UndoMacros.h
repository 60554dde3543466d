// windows.h renames functions through macros; these names are the platform
// layer's own and must reach it unchanged. Included after every header that
// brings windows.h in (no include guard: each such place needs it again).
#undef DeleteFile
#undef MoveFile
#undef CopyFile
#undef CreateProcess
#undef ShellExecute
#undef MessageBox
#undef GetCurrentDirectory
