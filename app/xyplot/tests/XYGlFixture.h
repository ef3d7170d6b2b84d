// An OpenGL 3.3 core context on an offscreen surface with an 8-bit colour target to draw plots into
// and read back (the GL tests and benchmarks, under xvfb-run).
#pragma once

#include "app/xyplot/gl/XYPlotRenderer.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

namespace vl::xytest {

// Once constructed, the context is current and the framebuffer bound. If any creation step fails,
// ready() is false and gl() must not be called.
class GlTarget {
public:
    GlTarget(int width, int height) : width_(width), height_(height) {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        context_.setFormat(format);
        surface_.setFormat(format);
        surface_.create();
        // The early return leaves gl_ null, so the destructor deletes nothing.
        if (!context_.create() || !surface_.isValid() || !context_.makeCurrent(&surface_)) return;
        gl_ = context_.extraFunctions();
        gl_->glGenTextures(1, &colour_);
        gl_->glBindTexture(GL_TEXTURE_2D, colour_);
        // Storage is allocated with no data uploaded.
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl_->glGenFramebuffers(1, &framebuffer_);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    }
    ~GlTarget() {
        if (!gl_) return;
        // The texture and framebuffer names belong to this context, so it is made current again
        // before deleting them.
        context_.makeCurrent(&surface_);
        gl_->glDeleteFramebuffers(1, &framebuffer_);
        gl_->glDeleteTextures(1, &colour_);
    }

    bool ready() const { return gl_ != nullptr; }
    QOpenGLExtraFunctions& gl() { return *gl_; }
    XYTarget target() const { return {framebuffer_, width_, height_, xyFormatRGBA8}; }

    // The target read back, top row first.
    QImage image() {
        QImage image(width_, height_, QImage::Format_RGBA8888);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        // glReadPixels fills rows bottom first; 4-byte pixels keep the rows packed without
        // padding. mirrored() then flips the image vertically.
        gl_->glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored();
    }

private:
    int width_, height_;
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    QOpenGLExtraFunctions* gl_ = nullptr;
    GLuint colour_ = 0, framebuffer_ = 0;
};

} // namespace vl::xytest
