// Entry of the kernel tests. Besides gtest's own output, each finished test appends one
// line to $NIVLET_VM_RESULTS/results ("passed NAME", "failed NAME", "skipped NAME WHY"),
// which the host turns into its report. A line is written as soon as its test ends, so a
// crash later on keeps what ran before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ResultLines final : public testing::EmptyTestEventListener {
  public:
    explicit ResultLines(std::string path) : path_(std::move(path)) {}

    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult& result = *info.result();
        std::string line;
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        if (result.Skipped()) {
            line = "skipped " + name + " " + skipReason(result);
        } else if (result.Passed()) {
            line = "passed " + name;
        } else {
            line = "failed " + name;
        }
        if (std::FILE* f = std::fopen(path_.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }

  private:
    static std::string skipReason(const testing::TestResult& result) {
        for (int i = 0; i < result.total_part_count(); ++i) {
            const testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped() && part.message() && *part.message()) {
                std::string why = part.message();
                for (char& c : why) {
                    if (c == '\n' || c == '\r')
                        c = ' ';
                }
                return why;
            }
        }
        return "skipped";
    }

    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* dir = std::getenv("NIVLET_VM_RESULTS")) {
        testing::UnitTest::GetInstance()->listeners().Append(
            new ResultLines(std::string(dir) + "/results"));
    }
    return RUN_ALL_TESTS();
}
