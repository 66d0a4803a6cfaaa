// Holds the precompiled headers that every area, test and benchmark program reuses (cmake/tamrix.cmake).
