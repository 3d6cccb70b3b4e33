#pragma once
// Titles for tests: the recorder's titles travel as CP932 bytes.

#include <string>

// The CP932 bytes of `utf8`; a test failure when it has no CP932 form.
std::string Cp932(const std::string& utf8);
