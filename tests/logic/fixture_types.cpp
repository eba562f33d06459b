// The fixture logic types join the test binary from their shared source.
#include "tests/fixtures/logic/test_types.cpp"
