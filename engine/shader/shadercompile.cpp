// Shader compilation: ARB assembly programs and GLSL programs, sharing the
// compiled parts of a parent or sibling; compile errors go to the console
// and, with the source, to the log.
#include "engine/shader/shaderimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <cstdio>

// ARB programs must begin with their "!!ARB" header at the very first character, while script
// texts may start with a line break.
static const char *skipblanks(const char *text) { return text + strspn(text, " \t\r\n"); }

// Compiles one ARB program into id (0 on an error, or for a variant over the
// native limits); returns whether it is under the native limits.
static bool compileasmprogram(GLenum target, uint &id, const char *text, const char *kind, const char *name, bool report, bool variant)
{
    glGenProgramsARB_(1, &id);
    glBindProgramARB_(target, id);
    const char *source = skipblanks(text);
    GLsizei len = GLsizei(strlen(source));
    glProgramStringARB_(target, GL_PROGRAM_FORMAT_ASCII_ARB, len, source);
    GLint errorpos = -1;
    // The position stays -1 when the program loaded. Otherwise it is an offset into source, after
    // the skipped blanks.
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorpos);
    // A program that does not load also raises GL_INVALID_OPERATION: the
    // error position reports it, so the flag is taken here.
    if(errorpos != -1) glGetError();
    // Starting at 1 makes a vertex program count as native when the Apple bug rules out the query.
    GLint native = 1;
    if(target != GL_VERTEX_PROGRAM_ARB || !apple_vp_bug) glGetProgramivARB_(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    if(report)
    {
        if(errorpos != -1)
        {
            const GLubyte *error = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            consoleprint(CON_ERROR, "COMPILE ERROR (%s:%s) - %s", kind, name, error ? (const char *)error : "");
            // The log shows the text split at the error: with position 40 in 100 characters, 40
            // are written, then the marker, then the other 60. An error at the very end has no
            // text after it and is not split.
            if(errorpos >= 0 && errorpos < len)
            {
                FILE *log = getlogfile();
                fwrite(source, 1, size_t(errorpos), log);
                fputs(" <<HERE>> \n", log);
                fputs(source + errorpos, log);
                fflush(log);
            }
        }
        else if(!native) consoleprint(CON_ERROR, "%s:%s EXCEEDED NATIVE LIMITS", kind, name);
    }
    glBindProgramARB_(target, 0);
    // An ordinary shader over the native limits is kept with just a message, but a variant is
    // dropped.
    if(errorpos != -1 || (!native && variant))
    {
        glDeleteProgramsARB_(1, &id);
        id = 0;
    }
    // This result speaks only of the limits. Callers detect a failed compile by the id being 0.
    return native != 0;
}

// Reports the info log of a GLSL shader object (or a program when type is 0),
// with the numbered source lines when a source is given.
static void reportglslerror(GLenum type, uint obj, const char *name, const char *source)
{
    GLint length = 0;
    if(type) glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &length);
    else glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &length);
    // The length includes the terminating null, so 1 means an empty log.
    if(length <= 1) return;
    const char *kind = type == GL_VERTEX_SHADER ? "VS" : (type == GL_FRAGMENT_SHADER ? "FS" : "PROG");
    consoleprint(CON_ERROR, "GLSL ERROR (%s:%s)", kind, name);
    // The spare byte and the early terminator keep the text printable even if the driver writes
    // nothing.
    char *log = static_cast<char *>(checkedalloc(size_t(length) + 1));
    log[0] = '\0';
    if(type) glGetShaderInfoLog(obj, length, &length, log);
    else glGetProgramInfoLog(obj, length, &length, log);
    FILE *out = getlogfile();
    fprintf(out, "%s\n", log);
    free(log);
    if(source)
    {
        int line = 1;
        // The listing stops after 1000 lines. For "ab\ncd" the first step is 3 characters, past
        // the line break, and the second is 2, landing on the terminator that ends the loop.
        for(const char *s = source; *s && line <= 1000; line++)
        {
            const char *end = strchr(s, '\n');
            int n = end ? int(end - s) : int(strlen(s));
            fprintf(out, "%d: %.*s\n", line, n, s);
            s += n + (end ? 1 : 0);
        }
    }
    fflush(out);
}

// obj ends up 0 on failure, which the callers test. With dbgshader above 1, the log of a
// successful compile is printed too, to show warnings.
static void compileglslobject(GLenum type, uint &obj, const char *text, const char *name, bool report)
{
    const char *source = skipblanks(text);
    obj = glCreateShader(type);
    glShaderSource(obj, 1, &source, nullptr);
    glCompileShader(obj);
    GLint ok = 0;
    glGetShaderiv(obj, GL_COMPILE_STATUS, &ok);
    if(!ok)
    {
        if(report) reportglslerror(type, obj, name, source);
        glDeleteShader(obj);
        obj = 0;
    }
    else if(dbgshader > 1 && report) reportglslerror(type, obj, name, source);
}

// Runs after linking, since locations and block layouts exist only then. A block that fails a
// check is skipped and its offset and size keep their old values, -1 as scanuniformpragmas left
// them.
static void setupuniformblocks(shaderdef *s)
{
    for(uniformblock &u : s->uniformblocks)
    {
        u.location = glGetUniformLocation(s->program, u.name);
        if(!u.blockname) continue;
        if(glcaps.uniformbuffers)
        {
            GLuint blockindex = glGetUniformBlockIndex_(s->program, u.blockname), uniformindex = GL_INVALID_INDEX;
            glGetUniformIndices_(s->program, 1, &u.name, &uniformindex);
            // The linker may drop a block or uniform that the shader does not use, and then there
            // is no index.
            if(blockindex == GL_INVALID_INDEX || uniformindex == GL_INVALID_INDEX) continue;
            GLint size = 0, offset = 0, stride = 0;
            glGetActiveUniformBlockiv_(s->program, blockindex, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            if(size <= 0) continue;
            glGetActiveUniformsiv_(s->program, 1, &uniformindex, GL_UNIFORM_OFFSET, &offset);
            if(u.stride > 0)
            {
                glGetActiveUniformsiv_(s->program, 1, &uniformindex, GL_UNIFORM_ARRAY_STRIDE, &stride);
                // The declared stride is an upper limit: with 16 declared, a driver stride of 16
                // is accepted and 32 is rejected. A stride of 0 turns the check off.
                if(stride > u.stride) continue;
            }
            u.offset = offset;
            u.size = size;
            // Linking resets block bindings to 0, so this has to be repeated for every newly
            // linked program.
            glUniformBlockBinding_(s->program, blockindex, GLuint(u.binding));
            if(dbgubo) consoleprint(CON_DEBUG, "UBO: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.blockname, u.binding, offset, size, stride);
        }
        else if(glcaps.bindableuniform)
        {
            GLint size = glGetUniformBufferSizeEXT_(s->program, u.location), stride = 0;
            if(size <= 0) continue;
            if(u.stride > 0)
            {
                deftextbuf(second, "%s[1]", u.name);
                GLint loc = glGetUniformLocation(s->program, second);
                if(loc < 0) continue;
                // This extension has no stride query, so the stride is the distance between
                // elements 1 and 0. If element 1 has no location, the block is skipped.
                stride = GLint(glGetUniformOffsetEXT_(s->program, loc) - glGetUniformOffsetEXT_(s->program, u.location));
                if(stride > u.stride) continue;
            }
            // The buffer backs this one uniform alone, so its data starts at 0.
            u.offset = 0;
            u.size = size;
            if(dbgubo) consoleprint(CON_DEBUG, "BUE: %s:%s:%d, offset: %d, size: %d, stride: %d", u.name, u.blockname, u.binding, 0, size, stride);
        }
    }
}

// The compiled part of a source shader, unless that shader is invalid.
static uint sharedpart(const shaderdef *source, uint shaderdef::*part)
{
    // The member pointer lets GLSL objects and assembly programs use the same rule. A result of 0
    // makes the caller's compile fail.
    return source && !source->invalid() ? source->*part : 0;
}

static bool compileglsl(shaderdef *s)
{
    // Failures of variants stay quiet unless dbgshader is set; shaders without a parent are always
    // reported.
    bool report = dbgshader >= 1 || !s->parent;
    if(s->vertextext) compileglslobject(GL_VERTEX_SHADER, s->vertexobject, s->vertextext, s->name, report);
    else s->vertexobject = sharedpart(s->vertexsource, &shaderdef::vertexobject);
    if(s->pixeltext) compileglslobject(GL_FRAGMENT_SHADER, s->pixelobject, s->pixeltext, s->name, report);
    else s->pixelobject = sharedpart(s->pixelsource, &shaderdef::pixelobject);
    // A part that did compile stays in s here; recompile, for one, releases it through
    // cleanupshader.
    if(!s->vertexobject || !s->pixelobject) return false;

    s->program = glCreateProgram();
    glAttachShader(s->program, s->vertexobject);
    glAttachShader(s->program, s->pixelobject);
    // Attribute locations take effect only at the next link, so they must be bound before it.
    for(const shaderattrib &a : s->attributes) glBindAttribLocation(s->program, GLuint(a.location), a.name);
    glLinkProgram(s->program);
    GLint ok = 0;
    glGetProgramiv(s->program, GL_LINK_STATUS, &ok);
    if(!ok)
    {
        if(!s->parent) reportglslerror(0, s->program, s->name, nullptr);
        glDeleteProgram(s->program);
        s->program = 0;
        return false;
    }

    // glUniform1i writes to the program in use, so it has to be current while the samplers are
    // set.
    glUseProgram(s->program);
    for(int i = 0; i < 8; i++)
    {
        deftextbuf(sampler, "tex%d", i);
        GLint loc = glGetUniformLocation(s->program, sampler);
        // Samplers tex0 to tex7 are tied to the texture unit of the same number; names the program
        // lacks give -1 and are passed over.
        if(loc >= 0) glUniform1i(loc, i);
    }
    for(shaderparam &p : s->defaults)
    {
        if(p.type == SHPARAM_UNIFORM && p.name)
        {
            char name[260];
            copytext(name, p.name, sizeof(name));
            p.location = glGetUniformLocation(s->program, name);
        }
        else
        {
            // Parameters without a uniform name are found by register: index 3 becomes "v3" for a
            // vertex parameter and "p3" for a pixel one.
            deftextbuf(name, "%s%d", p.type == SHPARAM_VERTEX ? "v" : "p", p.index);
            p.location = glGetUniformLocation(s->program, name);
        }
    }
    setupuniformblocks(s);
    glUseProgram(0);
    return s->program != 0;
}

static bool compileasm(shaderdef *s)
{
    if(!pathusesasm()) return false;
    bool report = dbgshader >= 1 || !s->parent, variant = s->parent != nullptr;
    if(s->vertextext)
    {
        // The return value only clears native; a program that failed to load shows up as id 0 in
        // the final test.
        if(!compileasmprogram(GL_VERTEX_PROGRAM_ARB, s->vertexprogram, s->vertextext, "VS", s->name, report, variant)) s->native = 0;
    }
    else s->vertexprogram = sharedpart(s->vertexsource, &shaderdef::vertexprogram);
    if(s->pixeltext)
    {
        if(!compileasmprogram(GL_FRAGMENT_PROGRAM_ARB, s->pixelprogram, s->pixeltext, "PS", s->name, report, variant)) s->native = 0;
    }
    else s->pixelprogram = sharedpart(s->pixelsource, &shaderdef::pixelprogram);
    // Both parts must exist. Exceeding the native limits fails a variant but not a shader without
    // a parent.
    return s->vertexprogram && s->pixelprogram && (!variant || s->native);
}

bool compileshader(shaderdef *s) { return s->isglsl() ? compileglsl(s) : compileasm(s); }

// Tries a minimal program on the driver itself. Each stage runs only if the one before passed, and
// ok holds the result of the last stage reached.
bool testglsl()
{
    static const char *const vs = "void main(void) {\n    gl_Position = ftransform();\n}\n";
    static const char *const ps = "void main(void) {\n   gl_FragColor = vec4(0.0);\n}\n";
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER), p = glCreateProgram();
    GLint ok = 0;
    glShaderSource(v, 1, &vs, nullptr);
    glCompileShader(v);
    glGetShaderiv(v, GL_COMPILE_STATUS, &ok);
    if(ok)
    {
        glShaderSource(f, 1, &ps, nullptr);
        glCompileShader(f);
        glGetShaderiv(f, GL_COMPILE_STATUS, &ok);
        if(ok)
        {
            glAttachShader(p, v);
            glAttachShader(p, f);
            glLinkProgram(p);
            glGetProgramiv(p, GL_LINK_STATUS, &ok);
        }
    }
    // Deleting the program first detaches the shaders, so the next two calls can free them at
    // once.
    glDeleteProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return ok != 0;
}

// Finds a spare component in a texture coordinate that the vertex program already writes in part.
// With only "result.texcoord[2].xyz" written, the mask is 7 and the result is index 2, component
// 3. When it returns false, index and component are left unchanged.
bool findfreetexcoord(const char *text, int &index, int &component)
{
    int written[16] = {};
    static const char target[] = "result.texcoord[";
    for(const char *s = text; (s = strstr(s, target));)
    {
        s += sizeof(target) - 1;
        char *end = nullptr;
        long n = strtol(s, &end, 10);
        // Without a number after the bracket, the search just goes on; s is already past this
        // match, so the loop advances.
        if(end == s) continue;
        s = end;
        if(n < 0 || n > 15 || *s != ']') continue;
        s++;
        int mask = 0;
        if(*s == '.')
        {
            // Reads the write mask up to the first character that is not a component letter. Both
            // xyzw and rgba map to bits 1, 2, 4 and 8.
            for(s++;; s++)
            {
                int bit = 0;
                switch(*s)
                {
                    case 'r': case 'x': bit = 1; break;
                    case 'g': case 'y': bit = 2; break;
                    case 'b': case 'z': bit = 4; break;
                    case 'a': case 'w': bit = 8; break;
                }
                if(!bit) break;
                mask |= bit;
            }
        }
        else mask = 15;
        // Masks add up over the whole text, so separate writes to .xy and .zw make 15, a full
        // coordinate.
        written[n] |= mask;
    }
    for(int i = 0; i < 16; i++)
    {
        // Unwritten coordinates are passed over as well as full ones.
        if(!written[i] || written[i] == 15) continue;
        for(int c = 0; c < 4; c++) if(!(written[i] & (1 << c))) { index = i; component = c; return true; }
    }
    return false;
}

// "#pragma VEXA2_attrib name location"
void scanattributepragmas(shaderdef *s, const char *text)
{
    static const char pragma[] = "#pragma VEXA2_attrib";
    for(const char *p = text; (p = strstr(p, pragma)); p += sizeof(pragma) - 1)
    {
        char name[101];
        int loc = 0;
        if(sscanf(p, "#pragma VEXA2_attrib %100s %d", name, &loc) != 2) continue;
        s->attributes.add({ internparamname(name), loc });
    }
}

// "#pragma VEXA2_uniform name [block binding [stride]]"
void scanuniformpragmas(shaderdef *s, const char *text)
{
    static const char pragma[] = "#pragma VEXA2_uniform";
    for(const char *p = text; (p = strstr(p, pragma)); p += sizeof(pragma) - 1)
    {
        char name[101], block[101];
        int binding = 0, stride = 0;
        // The count of converted fields selects the form. sscanf also skips line breaks, so after
        // a bare name it can read the first word of the next line into block; a count of 2 is
        // therefore treated like 1, a plain uniform.
        int n = sscanf(p, "#pragma VEXA2_uniform %100s %100s %d %d", name, block, &binding, &stride);
        uniformblock u = { internparamname(name), nullptr, -1, -1, -1, -1, -1, -1, nullptr };
        if(n == 3 || n == 4)
        {
            u.blockname = internparamname(block);
            u.binding = binding;
            // A missing stride becomes 0, which makes setupuniformblocks skip its stride check.
            u.stride = n == 4 ? stride : 0;
        }
        else if(n != 1 && n != 2) continue;
        s->uniformblocks.add(u);
    }
}
