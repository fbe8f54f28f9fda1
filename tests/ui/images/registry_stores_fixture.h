// A test over the picture stores of the registry file ("sys" and "col"), as the client
// application opens them: the registry file of the test's folder open for the test's length.
#pragma once

#include <gtest/gtest.h>

#include "foundation/registry/registry.h"
#include "support/sys_log_test.h"
#include "ui/images/image.h"
#include "ui/images/image_stores.h"

namespace kr::test {

class RegistryStoresTest : public SysLogFolderTest {
 protected:
  void SetUp() override {
    SysLogFolderTest::SetUp();
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
  }
  void TearDown() override {
    CloseRegistryFile();
    SysLogFolderTest::TearDown();
  }
  // The image manager with "sys" and "col" registered, as the client application starts it.
  static TKRImageMan& Man() {
    TKRImageMan& man = ImageMan();
    if (man.StoreCount() < 2 || !man.GetStore(2)) RegisterRegistryImageStores();
    return man;
  }
};

}  // namespace kr::test
