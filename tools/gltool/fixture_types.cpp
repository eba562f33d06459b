// The fixture logic types, so that the tool can convert and run fixture
// descriptions before the program's own logic blocks exist.
#include "tests/fixtures/logic/test_types.cpp"
