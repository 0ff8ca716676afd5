// The leak report of a test program that starts the windowing toolkit. The toolkit's
// libraries keep their caches (fonts, themes, GL drivers) to the end of the process; what the
// program itself loses is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\n"
           "leak:libX11.so\nleak:libGLX\nleak:libgallium\nleak:libLLVM\nleak:swrast_dri.so\n"
           "leak:libwx_gtk3u\nleak:libwx_baseu\nleak:libatk\nleak:libdbus\nleak:libgio-2.0.so\n"
           "leak:argz_add_sep\n";
}
