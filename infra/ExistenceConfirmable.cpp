#include "infra/ExistenceConfirmable.h"

#include "infra/ZnqLog.h"

namespace infra
{
ExistenceConfirmable::~ExistenceConfirmable()
{
    if (m_tag != kExistenceTag)
        ZnqLog::print ("~ExistenceConfirmable");

    m_tag = 0;
}
} // namespace infra
