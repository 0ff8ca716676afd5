// The one translation unit that builds GoogleTest's precompiled header.
