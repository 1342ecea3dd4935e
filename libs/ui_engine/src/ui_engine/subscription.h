#pragma once

// Subscription lives with the observables it removes listeners from.
#include "ui_engine/observable.h"
