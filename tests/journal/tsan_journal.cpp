// Thread-sanitizer suppressions for the journal's test programs. Debian's Qt,
// SQLite and libpq are not built with the sanitizer: the locks inside them
// (Qt SQL's table of connections, the plugin loader) are invisible to it.
// Only reports that start inside those libraries are dropped; every access of
// our own code is still checked.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VST_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VST_THREAD_SANITIZER 1
#endif

#ifdef VST_THREAD_SANITIZER
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Sql.so.6\n"
           "called_from_lib:libqsqlite.so\n"
           "called_from_lib:libqsqlpsql.so\n"
           "called_from_lib:libsqlite3.so.0\n"
           "called_from_lib:libpq.so.5\n";
}
#endif
