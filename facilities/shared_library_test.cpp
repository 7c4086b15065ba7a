// A library opened when a feature runs: its functions filled in and
// callable, and a missing library or function an error that names the
// feature and the package to install.
#include "facilities/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace facilities {
namespace {

TEST(SharedLibraryTest, FillsTheTableWithCallableFunctions) {
  // The entries take their function types from these declarations, so the calls below are
  // type-checked.
  double (*cosine)(double) = nullptr;
  double (*power)(double, double) = nullptr;
  Status s = OpenSharedLibrary({"libm.so.6", "libc6", "the test"},
                               {LibraryEntry("cos", cosine), LibraryEntry("pow", power)});
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(power, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
  // The second entry shows that each address went into its own pointer: 2 to the power 10 is 1024.
  EXPECT_DOUBLE_EQ(power(2.0, 10.0), 1024.0);
}

TEST(SharedLibraryTest, MissingLibraryOrFunctionNamesWhatToInstall) {
  struct Case {
    const char* soname;
    const char* symbol;
    // Pieces that must each occur somewhere in the message.
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"libdiscotel-absent.so.9",
       "cos",
       {"could not open the library libdiscotel-absent.so.9 for the test",
        "install the package discotel-absent9"}},
      {"libm.so.6",
       "discotel_absent_function",
       {"libm.so.6 lacks discotel_absent_function, needed for the test", "install a newer discotel-absent9"}},
  };
  for (const Case& c : cases) {
    double (*cosine)(double) = nullptr;
    double (*function)(double) = nullptr;
    // The entries are tried in order. With libm.so.6, cos is found and stored before the second
    // lookup fails, so cosine is no longer null by then; function is the slot that must stay null.
    // The absent library fails at dlopen, before either slot is touched.
    Status s = OpenSharedLibrary({c.soname, "discotel-absent9", "the test"},
                                 {LibraryEntry("cos", cosine), LibraryEntry(c.symbol, function)});
    EXPECT_EQ(s.kind(), Status::Kind::kIoError) << c.soname;
    for (const std::string& text : c.said)
      EXPECT_NE(s.message().find(text), std::string::npos) << s.message();
    EXPECT_EQ(function, nullptr) << c.symbol;
  }
}

}  // namespace
}  // namespace facilities
