#include "server/offered_user_tokens.h"

#include <cstddef>

#include "stack/type_table.h"

namespace {

bool CanEncryptTokens(const UA_ServerConfig& config) {
  for (std::size_t i = 0; i < config.securityPoliciesSize; ++i)
    if (config.securityPolicies[i].policyType != UA_SECURITYPOLICYTYPE_NONE) return true;
  return false;
}

// The token types ActivateSession accepts over a channel without security
// when no policy can encrypt the token.
bool AcceptedInTheClear(const UA_ServerConfig& config, const UA_UserTokenPolicy& policy) {
  return policy.tokenType == UA_USERTOKENTYPE_ANONYMOUS ||
         (policy.tokenType == UA_USERTOKENTYPE_USERNAME && config.allowNonePolicyPassword);
}

// Drops the policies the server would refuse from the list; the count
// follows the array, as the stack's arrays do.
void KeepAccepted(const UA_ServerConfig& config, UA_UserTokenPolicy*& policies, size_t& count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (AcceptedInTheClear(config, policies[i])) ++kept;
  if (kept == count) return;
  const UA_DataType* type = Descriptor(UA_TYPES_USERTOKENPOLICY);
  auto* accepted = static_cast<UA_UserTokenPolicy*>(UA_Array_new(kept, type));
  if (kept != 0 && !accepted) return;  // the offer stays as it was rather than none
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (AcceptedInTheClear(config, policies[i])) UA_copy(&policies[i], &accepted[at++], type);
  UA_Array_delete(policies, count, type);
  policies = accepted;
  count = kept;
}

}  // namespace

void OfferOnlyAcceptedUserTokens(UA_ServerConfig& config) {
  if (CanEncryptTokens(config)) return;
  KeepAccepted(config, config.accessControl.userTokenPolicies,
               config.accessControl.userTokenPoliciesSize);
  for (std::size_t i = 0; i < config.endpointsSize; ++i)
    KeepAccepted(config, config.endpoints[i].userIdentityTokens,
                 config.endpoints[i].userIdentityTokensSize);
}
