// A node's transform (row by row, column vectors) taken apart into the
// position, rotation and scale it applies, for callers that want those.
// A transform with shear gives the nearest rotation; one that flattens an
// axis, or holds no finite numbers, gives no rotation.
#pragma once

void TransformPosition(const float matrix[16], float position[3]);
void TransformScale(const float matrix[16], float scale[3]);
// Angle in degrees (0 to 180), then the unit axis.
void TransformAngleAxis(const float matrix[16], float rotation[4]);
