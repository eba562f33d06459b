// Internal to the GL backend: the GL entry points it loads, each call
// counted, and a shadow of the GL state last sent so that a draw whose
// state has not changed sends only the draw itself.
#pragma once
#include "os/core/os_types.h"
#include <GL/glcorearb.h>
#include <array>
#include <cstdint>

namespace Qd {

// Gives the backend its route to OpenGL: a table of entry points whose calls are counted, and a
// record of the state last sent to compare a wanted state with. A single macro list names the
// entry points, and GlApi expands it into members, so a call is written as gl.BindTexture(...) and
// passes through CountedGl. The pointers start null, so load() has to come before the first call.
// The table and GlShadow do not know each other: a call through the table leaves the shadow as it
// was, and whoever sends state must also write it there.
class OsWindow;

// Each entry pairs a pointer type of glcorearb.h with the GL name less its gl prefix, and X
// decides what becomes of it: GlApi turns X(PFNGLCLEARPROC, Clear) into CountedGl<PFNGLCLEARPROC>
// Clear. Each line but the last needs its trailing backslash, and a // comment inside the list
// would swallow the entries after it.
#define KV_GL_FUNCTIONS(X)                                                                                             \
    X(PFNGLFINISHPROC, Finish)                                                                                         \
    X(PFNGLGETERRORPROC, GetError)                                                                                     \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                               \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                                 \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                                             \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLSCISSORPROC, Scissor)                                                                                       \
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLCULLFACEPROC, CullFace)                                                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                                   \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                                   \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                                           \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                                   \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                                                           \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                                                 \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                                               \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                                               \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                                                   \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                                                               \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                                                   \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                                               \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                               \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)                                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                                 \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                           \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                                             \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                                     \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                                         \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                                         \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                                 \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                                   \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                                   \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                                   \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                                   \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                                 \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// GL calls made by the backend (main thread only, as the device is).
extern u64 g_glCalls;
// Draw calls, the triangles they draw (those drawn with blending on apart)
// and texture image uploads, for measurements.
extern u64 g_glDraws, g_glTriangles, g_glBlendedTriangles, g_glUploads;

// Wraps one function pointer so that it is called like the function itself. The wrapper adds no
// null check, so an entry point that was not loaded must not be called.
template <class Fn>
struct CountedGl {
    Fn fn = nullptr;
    // The argument types are deduced from the call and convert to GL's parameter types only at
    // fn(a...). A plain 0 for a pointer parameter therefore arrives as an int and does not
    // compile; pass nullptr or a cast pointer.
    template <class... A>
    auto operator()(A... a) const
    {
        // A plain increment without a lock, which is why calls have to stay on one thread.
        ++g_glCalls;
        // Returning the call's result also works for entry points that return void, so one
        // template serves Clear and CreateShader alike.
        return fn(a...);
    }
};

// One counted member per entry of the list, plus the loader. The result of load() has to be
// checked before the members are used, since they are null by default.
struct GlApi {
// The semicolon belongs to this helper, so the list below is expanded without one. The helper is
// undefined again afterwards, while KV_GL_FUNCTIONS stays defined for whoever includes this
// header.
#define KV_GL_MEMBER(type, name) CountedGl<type> name;
    KV_GL_FUNCTIONS(KV_GL_MEMBER)
#undef KV_GL_MEMBER
    bool load(OsWindow& w);
};

constexpr u32 kGlAttributes = 16;
// Units shadowed for each texture target. The initialiser of textures below spells out sixteen
// unknowns by hand: raise this number alone and the added entries start at 0, which reads as "no
// texture bound" instead of unknown.
constexpr u32 kGlUnits = 16;
// All ones rather than 0, because 0 is a real binding in GL: the window's frame buffer, or no
// texture, buffer or program.
constexpr GLuint kGlUnknown = 0xFFFFFFFFu;

// GL state as last sent; kGlUnknown / -1 where it must be sent again.
struct GlShadow {
    GLuint framebuffer = kGlUnknown;
    // GL rejects a negative width or height, so -1 cannot equal a viewport that was really set.
    GLint viewport[4] = {-1, -1, -1, -1};
    // An int instead of a bool leaves room for a third state: -1 equals neither off nor on, so the
    // first comparison fails and the switch is sent.
    int cull = -1;
    // 0 is no winding in GL, so it serves as unknown here. The same holds for depthFunc and
    // polygonMode, whose valid values are not 0 either.
    GLenum frontFace = 0;
    int depthTest = -1;
    GLenum depthFunc = 0;
    int depthMask = -1;
    // The write switches of the channels held in one word. All ones means unknown, so a packed
    // mask must not take that value.
    u32 colourMask = kGlUnknown;
    int blend = -1;
    // 0 is also GL_ZERO, a real blend factor, so a factor of 0 does not by itself mean unknown. No
    // blend equation has the value 0, which makes the equation the field that tells a state not
    // yet sent.
    GLenum blendSrc = 0, blendDst = 0, blendEquation = 0;
    // BlendFunc and BlendEquation set colour and alpha together, so after either of them these
    // fields must be written along with the colour ones.
    GLenum blendSrcAlpha = 0, blendDstAlpha = 0, blendEquationAlpha = 0;
    // GL clamps both ends to 0..1, so no wanted range equals -1.
    float depthRange[2] = {-1.0f, -1.0f};
    GLenum polygonMode = 0;
    int stencilTest = -1;
    // Per GL face, front then back: the comparison and the fail, depth-fail
    // and pass operations; the reference and masks are the faces' both.
    GLenum stencilFunc[2] = {0, 0};
    GLint stencilRef = -1;
    // Any 32-bit pattern can be a mask, all ones included, so no value is left over to mean
    // unknown; stencilKnown answers for both fields.
    GLuint stencilMask = 0, stencilWriteMask = 0;
    bool stencilKnown = false; // stencilMask and stencilWriteMask hold what GL has
    // The face comes first and the operation second: stencilOps[1][2] is the back face's pass
    // operation. The initial 0 is also GL_ZERO, a real operation, while a 0 in stencilFunc is no
    // comparison at all.
    GLenum stencilOps[2][3] = {};
    int scissorTest = -1;
    GLint scissor[4] = {-1, -1, -1, -1};
    GLuint program = kGlUnknown;
    // Context state, which VertexAttribPointer captures when it is called. The right buffer must
    // therefore be bound before a pointer is set.
    GLuint arrayBuffer = kGlUnknown;
    // GL keeps this binding in the vertex array object, not in the context. Binding another vertex
    // array changes it without a BindBuffer call, and this field has to follow.
    GLuint elementBuffer = kGlUnknown;
    // BindTexture acts on the active unit, so this must match the wanted unit before an entry of
    // textures or cubes is sent.
    GLuint unit = kGlUnknown;
    // GL resets the current context's bindings of a deleted texture to 0 and may hand its name out
    // again, so entries that hold the name must not outlive the texture.
    std::array<GLuint, kGlUnits> textures = {kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown,
                                             kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown,
                                             kGlUnknown, kGlUnknown, kGlUnknown, kGlUnknown};
    // A unit has separate bindings for plane and cube textures, so one does not displace the
    // other. The initialiser copies textures, which works because members are initialised in order
    // of declaration: cubes must stay after it.
    std::array<GLuint, kGlUnits> cubes = textures;
    // Holds two kinds of state with different lifetimes. The fields from enabled to offset belong
    // to a vertex array object and change when another is bound; the constant belongs to the
    // context and survives that. forgetPointer and takePointer touch the first group alone.
    struct Attribute {
        int enabled = -1;
        // The array buffer that was bound when the pointer was set. GL stores it with the pointer,
        // so the same layout in another buffer still has to be sent.
        GLuint buffer = kGlUnknown;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalised = 0;
        GLsizei stride = 0;
        // 0 is an ordinary offset, the start of the buffer, so all ones marks a pointer not yet
        // sent.
        uintptr_t offset = ~uintptr_t(0);
        // The value read while the array is off: context state, not the
        // vertex array's.
        bool constantKnown = false;
        // Valid only while constantKnown is true. GL itself starts an attribute at 0, 0, 0, 1, so
        // these zeros must not be taken for what the context holds.
        float constant[4] = {0, 0, 0, 0};
        // Puts the vertex array's fields back to their initial values, so the next comparison
        // finds them different and sends them. A new pointer field needs its line here and in
        // takePointer.
        void forgetPointer()
        {
            enabled = -1;
            buffer = kGlUnknown;
            size = 0;
            type = 0;
            normalised = 0;
            stride = 0;
            offset = ~uintptr_t(0);
        }
        // The vertex array's part of o.
        void takePointer(const Attribute& o)
        {
            // The constant and its flag are not copied: o's may be older than what the context now
            // holds, and a plain assignment of the whole struct would overwrite them.
            enabled = o.enabled;
            buffer = o.buffer;
            size = o.size;
            type = o.type;
            normalised = o.normalised;
            stride = o.stride;
            offset = o.offset;
        }
    };
    // Indexed by attribute location. The empty braces still run the member initialisers, so every
    // slot starts as unknown.
    std::array<Attribute, kGlAttributes> attributes{};
};

} // namespace Qd
