#pragma once

// What the command line asks of the platform: signals that stop a job, and the terminal that may
// show its progress. One implementation file per platform.

#include <QByteArray>
#include <QString>

class JobMonitor;

// While one lives, Ctrl+C, a request to terminate and the loss of the terminal cancel the monitor; a second one ends
// the program at once, in case it waits for something no cancelling reaches, such as a FIFO without a reader. One at a
// time.
class SignalsCancel
{
public:
    explicit SignalsCancel(JobMonitor& monitor);
    ~SignalsCancel();
    SignalsCancel(const SignalsCancel&) = delete;
    SignalsCancel& operator=(const SignalsCancel&) = delete;
};

// The exit status for the signal that cancelled the job, as shells report it: 130 for Ctrl+C, 143
// for a request to terminate, 129 for a terminal that went away.
int CancelledExitStatus();

// Called first in main: a standard descriptor the program was started without is opened on the null
// device, so no file opened later takes its number and gets what was meant for it.
void HoldStandardDescriptors();

// Whether the program was started with standard output closed (`vindra DIR >&-`).
bool StandardOutputClosed();

// The descriptor that WriteTableTo writes standard output through.
int StandardOutputDescriptor();

bool StandardErrorIsTerminal();

// Columns of the terminal of standard error; 0 when it does not say.
int StandardErrorColumns();

// Whether output ("-": standard output) is the terminal standard error writes to, by device, not
// by name.
bool OutputIsTheTerminalOfStandardError(const QByteArray& output);
