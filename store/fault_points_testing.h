// Test helper: one run of an operation for each point at which it can meet
// a fault.
//
//   ForEachFaultPoint([&](FaultPoint& point) {
//     faults.FailAt(point.n);            // the nth write, sync or rename fails
//     Status s = table.Pack();
//     point.met = faults.fired();        // false: the whole pack ran, the sweep ends
//     faults.FailAt(0);
//     if (point.met) EXPECT_EQ(Bytes("CD.DBF"), before);
//   });
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace store::testing {

struct FaultPoint {
  int n;            // the operation from the start of the run, 1 on, that fails
  bool met = true;  // whether the run met that fault; the body says
};

// Runs `body` once for each fault point n = 1, 2, ...: the body makes the
// nth operation fail, runs it, checks what it left and sets `met`. The
// sweep ends after the first run that met no fault (the operation ran
// undisturbed), or at a fatal failure of the test; one still meeting
// faults after `limit` runs fails the test.
template <typename Body>
void ForEachFaultPoint(Body body, int limit = 200) {
  for (int n = 1; n <= limit; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    FaultPoint point{n};
    body(point);
    if (!point.met || ::testing::Test::HasFatalFailure()) return;
  }
  ADD_FAILURE() << "the operation still met a fault after " << limit << " operations";
}

}  // namespace store::testing
