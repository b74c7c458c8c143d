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

// Drops the policies the server would refuse from the list, in place: the
// array keeps its block (released with it as ever), the count is that of
// the policies kept.
void KeepAccepted(const UA_ServerConfig& config, UA_UserTokenPolicy* policies, size_t& count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!AcceptedInTheClear(config, policies[i]))
      UA_clear(&policies[i], Descriptor(UA_TYPES_USERTOKENPOLICY));
    else if (kept++ != i)
      policies[kept - 1] = policies[i];  // the record moves, its contents with it
  }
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
