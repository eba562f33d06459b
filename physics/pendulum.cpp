#include "physics/pendulum.h"

#include "physics/ball.h"
#include "physics/body_rotation.h"
#include "physics/services.h"

namespace Physics {

namespace {

// v without its component along the unit d, made unit; the perpendicular of
// d when nothing is left.
Point3_float unitAcross(const Point3_float& v, const Point3_float& d)
{
    Point3_float y = v.subtract(d.scale(d.dot(v)));
    if (y.lengthSquared() < 1e-10f)
        y = perpendicular(d);
    return y.scale(1.0f / squareRoot(y.lengthSquared()));
}

} // namespace

void PendulumBallConstraint::apply(Ball& ball)
{
    if (centreBall != nullptr)
        applyToBall(ball, *centreBall);
    else if (pivotNode != nullptr)
        applyToNode(ball);
}

void PendulumBallConstraint::applyToNode(Ball& ball)
{
    const Point3_float pivot = pivotNode->getWorldMatrix().getRow(3);
    const Point3_float offset = ball.position.subtract(pivot);
    const float L = squareRoot(offset.lengthSquared());
    // A ball centre on the pivot has no direction: leave it alone.
    Point3_float d;
    if (!kickDirection(offset, d))
        return;
    Point3_float ballRows[3];
    rowsOfQuaternion(ball.orientation, ballRows);
    const Point3_float y = unitAcross(ballRows[1], d);
    const Point3_float z = cross(d, y);

    float target = L;
    Point3_float v = ball.velocity;
    if (L < minimumLength || L > maximumLength) {
        target = L < minimumLength ? minimumLength : maximumLength;
        v = v.subtract(d.scale(d.dot(v)));
    }
    ball.position += d.scale(target - L);
    const Point3_float frame[3] = {d, y, z};
    ball.orientation = quaternionOfRows(frame);
    ball.velocity = v;
    ball.angularVelocity = Point3_float();

    // The node's z axis points at the ball; its y axis stays close to where it was.
    Qd::Matrix_float local = pivotNode->getLocalMatrix();
    const Point3_float yn = unitAcross(local.getRow(1), d);
    const Point3_float xn = cross(yn, d);
    const Point3_float rows[3] = {xn, yn, d};
    for (int i = 0; i < 3; ++i) {
        local.m[i][0] = rows[i].x;
        local.m[i][1] = rows[i].y;
        local.m[i][2] = rows[i].z;
    }
    pivotNode->setLocalMatrix(local);
}

void PendulumBallConstraint::applyToBall(Ball& ball, Ball& centre)
{
    const Point3_float d = ball.position.subtract(centre.position);
    Point3_float n;
    // Two tied balls at one position have no direction between them.
    if (!kickDirection(d, n))
        return;
    const float L = squareRoot(d.lengthSquared());
    if (L < minimumLength || L > maximumLength) {
        const float target = L < minimumLength ? minimumLength : maximumLength;
        const Point3_float mid = ball.position.add(centre.position).scale(0.5f);
        ball.velocity = ball.velocity.subtract(n.scale(n.dot(ball.velocity)));
        centre.velocity = centre.velocity.subtract(n.scale(n.dot(centre.velocity)));
        ball.position = mid.add(n.scale(target * 0.5f));
        centre.position = mid.subtract(n.scale(target * 0.5f));
    }
    ball.angularVelocity = Point3_float();
    centre.angularVelocity = Point3_float();
}

} // namespace Physics
