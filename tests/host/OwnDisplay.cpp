// The program tests run each on an X server of its own.
#include "support/OwnDisplay.h"

namespace {
namespace QEM_UNITY_ID {

namespace {
::testing::Environment* const kOwnDisplay = ::testing::AddGlobalTestEnvironment(new qemtest::OwnDisplay);
}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
