// The library brought into a known state without leaving log lines behind,
// and the test fixture that holds it initialised for the length of each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ivs_qr.h"

namespace ivsqr::test {

// Standard error written while `f` runs.
template <class F>
std::string stderr_of(F &&f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

inline void make_not_ready() {
    (void)stderr_of([] { (void)ivs_qr_deinit(); });
}
inline void make_ready() {
    (void)stderr_of([] { (void)ivs_qr_init(); });
}

// Each test starts with a freshly initialised library (whatever the test
// before it left) and ends with it shut down.  `Base` is testing::Test or
// testing::TestWithParam<...>.
template <class Base>
class ReadyLibraryTest : public Base {
protected:
    void SetUp() override {
        make_not_ready();
        int32_t rc = -1;
        (void)stderr_of([&] { rc = ivs_qr_init(); });
        ASSERT_EQ(rc, 0) << "ivs_qr_init failed";
    }
    void TearDown() override { make_not_ready(); }
};

using ReadyLibrary = ReadyLibraryTest<testing::Test>;
template <class Param>
using ReadyLibraryWithParam = ReadyLibraryTest<testing::TestWithParam<Param>>;

}  // namespace ivsqr::test
