# The key and AID handlers of text mode, the status row and scale line, the
# host-defined command keys, prompts and text operator errors.
target_sources(enginetext PRIVATE texthnd.cpp textstat.cpp textops.cpp)
