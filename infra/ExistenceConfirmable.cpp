/*
 * Logs an object whose tag is already damaged at destruction, then clears the tag.
 */
#include "infra/ExistenceConfirmable.h"

#include "infra/ZnqLog.h"

namespace infra
{
ExistenceConfirmable::~ExistenceConfirmable()
{
    if (!isExisting())
        ZnqLog::print ("~ExistenceConfirmable");

    m_tag.store (0, std::memory_order_relaxed);
}
} // namespace infra
