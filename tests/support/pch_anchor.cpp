// The program the test suites' precompiled headers are built with; it has no cases of its own.
