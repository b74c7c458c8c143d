/*
 * Turns status codes, result counts and request kinds into verdicts, holding no state, so the
 * order of the tests carries the rules. A request is judged as a whole first; only kResults
 * guarantees one result per job, which the per-node verdicts build on.
 */
#include "client/browse/browse_verdict.h"

using Kind = JobRequest::Kind;

RequestMeaning RequestVerdictOf(const JobRequest& request, UA_StatusCode serviceResult,
                                std::size_t results) {
  // Results are matched to jobs by position, so a good reply with 3 results for 4 jobs is a fault
  // too.
  const UA_StatusCode fault = serviceResult != UA_STATUSCODE_GOOD ? serviceResult
                              : results != request.jobs.size()    ? UA_STATUSCODE_BADUNEXPECTEDERROR
                                                                  : UA_STATUSCODE_GOOD;
  if (fault == UA_STATUSCODE_GOOD) return {RequestVerdict::kResults, fault};
  // Tested ahead of the size check, so a BrowseNext is cut short even for BADTOOMANYOPERATIONS,
  // never split or retried.
  if (request.kind == Kind::kNext) return {RequestVerdict::kCutShort, fault};
  if (fault != UA_STATUSCODE_BADTOOMANYOPERATIONS) return {RequestVerdict::kRetry, fault};
  if (request.jobs.size() <= 1) return {RequestVerdict::kLeaveOut, fault};
  return {RequestVerdict::kSplit, fault};
}

RequestVerdict NotSentVerdictOf(Kind kind) {
  return kind == Kind::kNext ? RequestVerdict::kCutShort : RequestVerdict::kRetry;
}

ResultVerdict ResultVerdictOf(Kind kind, const UA_BrowseResult& result, bool restarted) {
  if (result.statusCode == UA_STATUSCODE_GOOD) return ResultVerdict::kAccept;
  if (kind == Kind::kNext) {
    if (result.statusCode == UA_STATUSCODE_BADCONTINUATIONPOINTINVALID && !restarted)
      return ResultVerdict::kAfresh;
    return ResultVerdict::kCutShort;
  }
  if (result.statusCode == UA_STATUSCODE_BADNOCONTINUATIONPOINTS) return ResultVerdict::kAskAgain;
  return ResultVerdict::kFail;
}

bool RetryLeavesOut(std::size_t attempts) { return attempts >= 2; }

bool RefusalIsFinal(const JobRequest& request, std::size_t refused, const BrowseLimits& limits) {
  // With no limit named, 2 refused out of 5 is not final, as three got through; 5 out of 5 is.
  return request.kind == Kind::kRetryRefused &&
         (limits.continuationPoints != 0 || refused == request.jobs.size());
}

bool CountsAsFault(Ending ending) {
  return ending == Ending::kLeaveOut || ending == Ending::kCutShort;
}

JobEnd WhenClosed(Ask ask) {
  if (ask == Ask::kAgain) return {Ending::kFail, UA_STATUSCODE_BADNOCONTINUATIONPOINTS};
  if (ask == Ask::kAfresh) return {Ending::kCutShort, UA_STATUSCODE_BADCONTINUATIONPOINTINVALID};
  return {Ending::kGiveUp, UA_STATUSCODE_GOOD};
}
