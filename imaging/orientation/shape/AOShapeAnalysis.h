// The contour shape analysis: outer contours of a block (work-image pixels) are matched against the shape
// model by the Fourier descriptor and the signature of their centroid distances, accepted by their angle
// profile and turned extent, and the page angle (whole degrees 0..359, the counter-clockwise turn that
// rights the page) is read from the direction of the matched reference point; votes come in steps of 15.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"
#include "orientation/AOPreprocess.h"
#include "orientation/shape/AOShapeModel.h"

// The analysis of one block: matching, then (threshold 60) the votes of the new log entries. Returns -4001
// when an allocation failed (and adds no votes), else the status of the pool release.
int AOAnalyzeShapes(double lineAngle, const AOShapeEntry* entries, int32_t count, int32_t* votes,
                    int32_t threshold);
// 0, or -4001 when an allocation failed (the matching stops there).
int32_t AOMatchShapeTemplates(AOShapeClass* model, const AOShapeEntry* entries, int32_t count,
                              int32_t maxHoles, double lineAngle, int32_t minPoints, int32_t* votes,
                              int32_t threshold);
// Index of the smallest residual (first of equals), -1 for an empty list.
int32_t AOBestShapeByResidual(const AOShapeTemplate* t, int32_t count, const AOShapeTemplate& c,
                              int32_t* index, double* residual);
struct AOShapeDistance {
    int32_t index;
    uint32_t distance;
};
// Up to k smallest L1 descriptor distances, ascending (equal distances in list order); the first index.
int32_t AOSelectNearestShapes(const AOShapeTemplate* t, int32_t count, const AOShapeTemplate& c,
                              AOShapeDistance* out, int32_t k, int32_t* length);
int32_t AOBestSignatureShift(const AOShapeTemplate& t, const AOShapeTemplate& c);
int32_t AORefineSignatureShift(const GX_SIGNAL* signal, const AOShapeTemplate& t, int32_t coarse);
void AOApplyShapeVotes(AOShapeClass* model, int32_t* votes);

// Signature and descriptor of one contour, with the records they are made in (owner key `owner`).
class AOShapeSignature {
  public:
    explicit AOShapeSignature(uint64_t owner);
    // Fills the candidate's signature and descriptor; false when a framework call failed.
    bool Compute(const GX_POINT* P, int32_t n, AOShapeTemplate* candidate);
    GX_CENTROID centroid{};
    GX_SIGNAL distances{};
    // The 128 resampled distances and the descriptor magnitudes of the last computation.
    const GX_SIGNAL& Resampled() const { return resampled_; }
    const GX_BUF& Descriptor() const { return descriptor_; }

  private:
    GX_SIGNAL resampled_{};
    GX_BUF fft_{}, cosines_{}, sines_{}, work_{}, descriptor_{};
};

// One template's alignment (signature shift, line test of B, B - 1, B + 1) and acceptance tests for a
// candidate whose signature `sig` computed; the page angle of the match.
bool AOAcceptShape(const GX_POINT* P, int32_t n, AOShapeSignature* sig, const AOShapeTemplate& candidate,
                   const AOShapeTemplate& t, int32_t cls, double line, int32_t* angle);

// Clockwise angle in degrees of the ray from (cx, cy) to p, from up (flag 1) or from down (flag 0); false
// when p is the centre.
bool AOReferenceAngle(GX_POINT p, double cx, double cy, int32_t flag, double* angle);
// Whether a reference angle lies along the line angle (-1: none): Latin within 13 degrees of the line or its
// opposite, the other classes of any multiple of 90.
bool AOShapeInLine(double reference, double line, int32_t cls);
// The page angle of a match.
int32_t AOShapePageAngle(double reference, double line);
