// Every public header of the infra library compiles on its own and together.
#include "infra/AsyncTaskBox.h"
#include "infra/AsyncTaskWithArgs.h"
#include "infra/CrcTools.h"
#include "infra/EnumUtility.h"
#include "infra/ExistenceConfirmable.h"
#include "infra/FileTools.h"
#include "infra/IAsyncTask.h"
#include "infra/IAsyncTaskBox.h"
#include "infra/MessageThreadTaskBox.h"
#include "infra/NonBlockTaskBox.h"
#include "infra/SerialNumbered.h"
#include "infra/TaskDrivenThread.h"
#include "infra/TextTools.h"
#include "infra/ThreadTools.h"
#include "infra/TimeCriticalThreadList.h"
#include "infra/ValueTreeConvertible.h"
#include "infra/ValueTreeTools.h"
#include "infra/ZnqLog.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

// Calls one function through the combined headers, so the test binary links against the library as
// well as compiling. The length is given as 9 because the array has a tenth element, the
// terminating zero, which must stay out of the CRC.
TEST (CrcTools, GivesTheXmodemCheckValue)
{
    const char text[] = "123456789";
    EXPECT_EQ (infra::CrcTools::crc16Xmodem (text, 9), 0x31C3);
}
