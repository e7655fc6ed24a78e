// New rows, line numbers between neighbours and tab-field alignment.
#include "edit_fixture.h"
namespace edittest {
namespace {
TEST_F(EditTest, Placeholder) {}
}  // namespace
}  // namespace edittest
