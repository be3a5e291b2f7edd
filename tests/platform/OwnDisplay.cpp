// The platform tests run each on an X server of its own: some read their
// window back from the screen, where another test's window would cover it.
#include "support/OwnDisplay.h"

namespace {
namespace QEM_UNITY_ID {

namespace {
::testing::Environment* const kOwnDisplay = ::testing::AddGlobalTestEnvironment(new qemtest::OwnDisplay);
}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
