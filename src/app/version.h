// The version both programs print: in the usage text, for --version and in
// the dump tool's usage.
#pragma once

constexpr char kToolVersion[] = "0.6";
