/*
 * Calls HostDisplay::handleQueuedEvents from a timer that ticks every 5 milliseconds between
 * construction and destruction.
 */
#include "tools/testhost/QueuedEventsHandler.h"
#include "tools/testhost/HostDisplay.h"

QueuedEventsHandler::QueuedEventsHandler()
{
    startTimer (5);
}

QueuedEventsHandler::~QueuedEventsHandler()
{
    stopTimer();
}

void QueuedEventsHandler::timerCallback()
{
    HostDisplay::handleQueuedEvents();
}
