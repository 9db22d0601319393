// The DOS files over the data folder, and the run-time error reports that name a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/pc.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// Each test gets a folder named after itself, so no test here sees or deletes another's files.
// Every byte of ten.bin is the digit of its own offset, which lets a test tell from the bytes
// where a read began.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("mode13-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the ten bytes are on
    // disk before a test opens the file.
    std::ofstream(folder / "ten.bin", std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

// The heap is 204800 bytes. Three requests of 65530 add up to the 196590 bytes in the report,
// while the 8192 bytes free match three blocks of 65536 (196608) taken from the heap.
TEST_F(FilesTest, AnOutOfMemoryReportSaysWhereTheMemoryWent) {
  struct Case {
    const char* what;
    bool failWhileReading;  // the last request comes with the file still open
    std::string says;
  };
  const Case cases[] = {
      // A file's reading took the memory (a module's samples), then the program's own
      // request fails: the report names that file.
      {"after", false, "65535 bytes asked with 8192 bytes free; reading \"ten.bin\" took 196590 bytes"},
      {"during", true, "65535 bytes asked with 8192 bytes free, while reading \"ten.bin\""},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.heapBytes = 200 * 1024;
    VirtualPc pc(folder.string(), config);
    EXPECT_EQ(pc.Run([&] {
      pc::File* f = pc::FileOpen("ten.bin");
      for (int i = 0; i < 3; ++i) pc::HeapAlloc(65530);
      // Closing the file before the failing request picks the wording: a closed file is reported
      // with the bytes taken while it was open, an open one as still being read.
      if (!c.failWhileReading) pc::FileClose(f);
      pc::HeapAlloc(65535);
    }),
              203)
        << c.what;
    ASSERT_EQ(pc.errors.size(), 1u) << c.what;
    EXPECT_EQ(pc.errors[0], "Runtime error 203: Heap overflow error (out of memory): " + c.says) << c.what;
  }
}

TEST_F(FilesTest, ReadsFromTheDataFolder) {
  VirtualPc pc(folder.string());
  pc.Run([] {
    pc::File* f = pc::FileOpen("ten.bin");
    EXPECT_EQ(pc::FileSize(f), 10u);
    char buffer[4] = {};
    // Offset 6 leaves exactly four bytes, so the read ends on the file's last byte without running
    // short.
    pc::FileSeek(f, 6);
    pc::FileRead(f, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    pc::FileClose(f);
  });
  EXPECT_TRUE(pc.errors.empty());
}

TEST_F(FilesTest, MissingAndShortFilesEndTheProgramNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void()> program;
    int exitCode;
  };
  const Case cases[] = {
      {"missing", [] { pc::FileOpen("mess.tga"); }, 2},
      {"short",
       [] {
         char buffer[16];
         // Asking 16 bytes of a ten-byte file ends the program with error 100 instead of returning
         // a smaller count.
         pc::FileRead(pc::FileOpen("ten.bin"), buffer, 16);
       },
       100},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case keeps its error list to that case's single report.
    VirtualPc pc(folder.string());
    EXPECT_EQ(pc.Run(c.program), c.exitCode) << c.what;
    ASSERT_EQ(pc.errors.size(), 1u) << c.what;
    EXPECT_NE(pc.errors[0].find(c.exitCode == 2 ? "mess.tga" : "ten.bin"), std::string::npos) << pc.errors[0];
  }
}

}  // namespace
