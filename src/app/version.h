// The version both programs print: in the usage text, for --version and in
// the dump tool's usage.
#pragma once

namespace app {

constexpr char kToolVersion[] = "0.6";

}  // namespace app
