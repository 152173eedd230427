// The unit that precompiles the shared headers (cmake/KvPch.cmake).
