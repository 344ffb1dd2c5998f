/*
 * Runs the shared WorkQueue contract tests on AsioWorkQueue, with a new queue from each call of
 * make().
 */
#include "base/asio_work_queue.h"

#include <gtest/gtest.h>

#include "support/work_queue_contract.h"

namespace nivlet::test {
namespace {

struct AsioMaker {
    static std::unique_ptr<WorkQueue> make() { return std::make_unique<AsioWorkQueue>(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Asio, WorkQueueContract, AsioMaker);

}  // namespace
}  // namespace nivlet::test
