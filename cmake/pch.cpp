// The precompiled headers of a layer are built from this empty file (cmake/layers.cmake).
