// The threads of a scan job and the steps that frame its pages, shared by the device side
// (reading thread, thread start) and the caller side (page delivery, page and job end, entries).
#pragma once

#include <cstdint>

#include "HVInterface.h"

struct CScannerManagerScannerItem;

// Device side.
// The reading thread; the only thread that talks to the device while a job runs.
void* IOThread(void* item);
// The stage chains over the pages between the device-side stages and the read pipes; started when
// the job has a front chain, it ends after forwarding the sheet end that finishes the job.
void* ImageProcesingThread(void* item);
// Lays out the job's plan, buffers and pipes and starts its threads (downstream first, reading
// thread last);
// false with item->lStatusLong set, whatever was made kept in the job record for EndJob.
bool StartPipelineThreads(CScannerManagerScannerItem* item);
// Joins every job thread that was started and forgets its handle; safe when none runs.
void JoinPipelineThreads(CScannerManagerScannerItem* item);
// Deletes the job's pipes and frees its buffers; safe when none exist.
void FreePipelineResources(CScannerManagerScannerItem* item);
// The releasing side of the page-mode hand-shake (next page start, cancel): returns when the
// reading thread has woken or has finished.
void ReleasePageModeWait(CScannerManagerScannerItem* item);
// A page-mode job ends at the reading thread's next wait for a page: the sheet in the path is
// read to its end and no further sheet is fed. False when the thread does not wait for pages or has
// ended.
bool EndJobAtPageWait(CScannerManagerScannerItem* item);
// Page mode: the caller asked for it and the model has it.
bool PageMode(const CScannerManagerScannerItem* item, const SCANPARAMETER_VER200& caller);
// The reading thread has passed its first sheet: from now on it waits between pages.
bool Armed(CScannerManagerScannerItem* item);
// The cancel step of the scan entries (also run when the page callback answers 2): cancels the
// running page and lets a reading thread that waits between pages go on, so that it sees the cancel.
void DoCancel(CScannerManagerScannerItem* item);
// Installs the job start's pipeline hooks (quantisation tables, stage chains, thread start).
void InstallScanJobPipeline();

// Caller side.
// Delivers one page to the caller's page callback; started once per page by the page start entry.
void* APReadThread(void* item);
int StartPage(CScannerManagerScannerItem* item);
int EndPage(CScannerManagerScannerItem* item);
int EndJob(CScannerManagerScannerItem* item);
