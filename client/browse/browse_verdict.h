// What a reply means: for its request as a whole, for each node's result in
// it, and how a job ends. The browse service's rules, as plain functions of
// what the reply and the job hold: they decide, the service acts on what
// they say (browse_service.h).
#pragma once

#include <open62541/types.h>

#include <cstddef>

#include "client/browse/browse_limits.h"
#include "client/browse/browse_schedule.h"

// What a reply means for its request as a whole.
enum class RequestVerdict {
  kResults,   // each node's result says what it means (ResultVerdictOf)
  kSplit,     // the request is too large: it goes again in halves
  kRetry,     // it failed as a whole: its nodes go once more (RetryLeavesOut)
  kLeaveOut,  // a single node the server finds too large is left out
  kCutShort,  // a BrowseNext failed: its nodes keep the pages they have
};
struct RequestMeaning {
  RequestVerdict verdict;
  UA_StatusCode status;  // the fault, for the verdicts other than kResults
};
RequestMeaning RequestVerdictOf(const JobRequest& request, UA_StatusCode serviceResult,
                                std::size_t results);

// What a request that could not be sent means: a Browse goes again as one
// that failed, the nodes of a BrowseNext keep the pages they have. (Points
// not given back are the server's to drop.)
RequestVerdict NotSentVerdictOf(JobRequest::Kind kind);

// What a node's result in a reply of kResults means for its job.
enum class ResultVerdict {
  kAccept,    // its references are the node's; a point asks for the next page
  kAskAgain,  // refused a point: its Browse goes again
  kAfresh,    // its point was taken back: it starts afresh, once
  kFail,      // its Browse failed: it ends with the status
  kCutShort,  // its BrowseNext failed: it keeps the pages it has
};
ResultVerdict ResultVerdictOf(JobRequest::Kind kind, const UA_BrowseResult& result, bool restarted);

// A node of a request that failed as a whole goes once more; its second
// failure, `attempts`, leaves it out.
bool RetryLeavesOut(std::size_t attempts);

// `refused` nodes of `request` were refused a point. Asked again while
// nothing else held a point, and still refused: when the server named its
// limit, or no node got through, the refusal is its last word, and they are
// left out.
bool RefusalIsFinal(const JobRequest& request, std::size_t refused, const BrowseLimits& limits);

// How a job ends: with its answer (complete, or with paging given up),
// failed, or with a fault counted (WalkFaults): left out, cut short.
enum class Ending { kComplete, kGiveUp, kFail, kLeaveOut, kCutShort };
struct JobEnd {
  Ending ending;
  UA_StatusCode status;
};
bool CountsAsFault(Ending ending);

// What a job asks of the server next: its next page, its Browse again with
// the refused ones, or afresh. Once the schedule is closed it asks nothing:
// it ends with what it has (WhenClosed).
enum class Ask { kNextPage, kAgain, kAfresh };
JobEnd WhenClosed(Ask ask);
