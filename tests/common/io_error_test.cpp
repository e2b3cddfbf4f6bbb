/*
 * Checks that ThrowFileError raises EInOutError with the operation, the quoted path and the system
 * text for errno, and that SystemErrorText returns that text.
 */
#include "common/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/exception.h"

namespace zant {
namespace {

TEST(IoError, FileErrorNamesTheOperationThePathAndTheSystemText) {
  try {
    ThrowFileError("Cannot read", "/no/such/file.ini", ENOENT);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "Cannot read \"/no/such/file.ini\": No such file or directory");
  }
  EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
}

}  // namespace
}  // namespace zant
