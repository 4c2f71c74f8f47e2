/*
 * Hashes ID into the class identifier; UID accepts an empty ID too, so ValidateUID is the separate
 * check.
 */
#include "tessel/plugin/info.h"

#include "tessel/core/md5.h"

namespace tessel::plugin {

ClassID Info::UID() const noexcept {
  MD5Digest d = md5(ID);
  d[6] = static_cast<uint8_t>((d[6] & uuidVersionMask) | uuidVersion4);
  // Keeps the low six bits: 0xd6 becomes 0x96.
  d[8] = static_cast<uint8_t>((d[8] & uuidVariantMask) | uuidVariant);
  return d;
}

Error Info::ValidateUID() const {
  if (ID.empty()) return Error::New("plugin ID cannot be empty");
  return {};
}

}  // namespace tessel::plugin
