// Under LeakSanitizer: fontconfig keeps a little memory of its own to the end
// of the program; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
