#pragma once
// The bad-file corpus: each file in tests/data/bad/ goes through one reader and must give
// the outcome its table row names. VP_TEST_DATA_DIR comes from the test folder's CMake file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace badfiles {

enum class Outcome {
    Error,     // raises an error whose text holds Fragment; the target is unchanged
    Refused,   // the reader answers false; the target is unchanged, nothing left behind
    Unchanged, // read without complaint; the target is unchanged
    Read,      // read without complaint; the reader's summary holds Fragment
};

// What one run of a reader over a file gave.
struct Result {
    bool Threw = false;
    std::string Error;
    bool Returned = true; // the reader's answer
    bool Changed = false; // the target differs from before the read
    std::string Summary;  // what was read, for Outcome::Read
};

inline std::string BadFilePath(const char* file)
{
    std::string path = VP_TEST_DATA_DIR;
    return path.append("/bad/").append(file);
}

// Runs read and turns a logic error into Result::Error.
template <class Read>
Result Catching(Read&& read)
{
    Result r;
    try {
        read(r);
    } catch (const std::logic_error& e) {
        r.Threw = true;
        r.Error = e.what();
    }
    return r;
}

inline void ExpectOutcome(const char* file, Outcome expected, const char* fragment, const Result& r)
{
    SCOPED_TRACE(file);
    const bool hasFragment = (expected == Outcome::Error ? r.Error : r.Summary).find(fragment) != std::string::npos;
    switch (expected) {
    case Outcome::Error:
        EXPECT_TRUE(r.Threw) << "no error; read: " << r.Summary;
        EXPECT_TRUE(hasFragment) << "error text: " << r.Error;
        EXPECT_FALSE(r.Changed);
        break;
    case Outcome::Refused:
        EXPECT_FALSE(r.Threw) << r.Error;
        EXPECT_FALSE(r.Returned) << "accepted; read: " << r.Summary;
        EXPECT_FALSE(r.Changed);
        break;
    case Outcome::Unchanged:
        EXPECT_FALSE(r.Threw) << r.Error;
        EXPECT_TRUE(r.Returned);
        EXPECT_FALSE(r.Changed) << "read: " << r.Summary;
        break;
    case Outcome::Read:
        EXPECT_FALSE(r.Threw) << r.Error;
        EXPECT_TRUE(r.Returned);
        EXPECT_TRUE(hasFragment) << "read: " << r.Summary;
        break;
    }
}

} // namespace badfiles
