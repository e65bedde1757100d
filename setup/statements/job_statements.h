#pragma once
// The statements that hand their work to a worker job and wait for it while
// the page stays alive: "Run Program", "Run Program As", "Run Light Mode
// Setup", "Extract 7Zip Archive" and "Find All Files".
//
// Each runs one frame: redirection off for the statement (unless the script
// is 32-bit) and the job-running flag set while the job runs (both back on
// every way out), the job run and waited for (statement_jobs.h), then the
// user's cancel settled (job_cancel.h: with ABORTONERROR the rollback runs
// and the loop is left without a result), then the result stored.
//
// "Run Program": program p1 (path), hidden p2, arguments p3 (path), wait
// p4; the exit code into p5; the program's folder is the current folder
// while it runs. "Run Program As": program p1, working folder p2 (current
// while it runs when not empty), arguments p3, window mode p4 (an integer,
// else the statement fails before anything runs), user p5 (path; exactly
// "$KOLV_UAC$" for the desktop user), password p6 (expanded only: a path's
// doubled backslashes are the password's own), domain p7, wait p9,
// environment p10 ("$NEWLINE$" between its entries); the exit code into p8.
// "Run Light Mode Setup": payload file p1, arguments p3, wait p4; the exit
// code into p2, "-1" when the setup cannot be built. "Extract 7Zip
// Archive": archive p1 into folder p2 with password p4 (expanded only),
// existing files replaced when p5, entries keeping their folders when p6;
// "SUCCESS" or the error text into p3. "Find All Files": mask p1, subfolders
// p2, folders listed p3; the paths joined by "|" into the variable p4 names
// (its "$" marks allowed).
//
// The program statements report PROGRESSTEXT and PROGRESS (which must be a
// whole number, else the statement fails) before every turn of the wait.
// Cancel contexts: "Cancel at Run-Program Time", "Cancel at Run-As Time",
// "Cancel at Light-Mode Time", "Cancel at Extract-7Zip Time", "Cancel at
// Find-Files Time".

namespace setup {

class StatementHandlers;

void addJobStatements(StatementHandlers& handlers);

}  // namespace setup
