#pragma once
// Builders of the embedded files the scanner looks for, byte by byte, and of
// random filler between them, one header a subject.
#include "scanner/fixtures/bitmaps.h"
#include "scanner/fixtures/common.h"
#include "scanner/fixtures/gif.h"
#include "scanner/fixtures/jpeg.h"
#include "scanner/fixtures/modules.h"
#include "scanner/fixtures/movies.h"
#include "scanner/fixtures/png.h"
#include "scanner/fixtures/riff.h"
#include "scanner/fixtures/sounds.h"
