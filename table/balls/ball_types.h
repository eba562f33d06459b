// Registration of the ball-handling and game-flow logic types, in the order
// the program lists them.
#pragma once

class GLTypeRegistrar;

void glRegisterBallTypes(GLTypeRegistrar& registrar);
