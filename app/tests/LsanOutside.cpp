// Leaks inside outside libraries (Qt's platform plugin and font cache, the SANE library and its
// test backend, the crypto library the line recogniser's peers load) are not ours to mend; our own code is
// never listed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt5Gui.so\nleak:libQt5Widgets.so\nleak:libQt5Core.so\nleak:libfontconfig.so\n"
           "leak:libsane.so\nleak:libsane-test.so\nleak:libqoffscreen.so\nleak:libQt5XcbQpa.so\nleak:libqxcb."
           "so\n"
           "leak:libxcb\nleak:libX11.so\nleak:libxkbcommon\nleak:libQt5DBus.so\nleak:libdbus-1.so\n"
           "leak:libcrypto.so\n";
}
