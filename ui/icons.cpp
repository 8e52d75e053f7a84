// The window icon, as resources of the program: see CMakeLists.txt.
