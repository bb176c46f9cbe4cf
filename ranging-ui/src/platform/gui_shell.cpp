/*
 * Runs the native window. It initialises GLFW, an OpenGL 3.0 window and Dear ImGui with its GLFW
 * and OpenGL3 backends, then creates the application through the given creator. It then draws
 * frames until the window is closed. After each frame, FrameSettling decides whether to draw again
 * at once (poll) or sleep until an event (wait); repaint requests end the wait by posting an empty
 * event. Teardown undoes whichever set-up steps succeeded, on every return path. GLFW errors are
 * kept in a mutex-guarded string that failure messages append.
 */
#include "ranging_ui/platform/gui_shell.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include <mutex>
#include <string>

#include "ranging_ui/platform/gl_texture_store.hpp"

namespace ranging_ui {

namespace {

// GLFW reports errors through a callback; the last one explains a failure.
std::mutex g_error_mutex;
std::string g_last_glfw_error;

// GLFW may call this from whichever thread hits an error; only the latest message is kept, with
// its code shown in hex.
void on_glfw_error(int code, const char* description) {
    std::lock_guard lock(g_error_mutex);
    g_last_glfw_error = fmt::format("{} (GLFW error {:#x})", description != nullptr ? description : "", code);
}

// Appends the last GLFW error, if one was reported, to the description of what failed.
GuiShellError shell_error(std::string_view what) {
    std::lock_guard lock(g_error_mutex);
    if (g_last_glfw_error.empty()) {
        return GuiShellError{std::string(what)};
    }
    return GuiShellError{fmt::format("{}: {}", what, g_last_glfw_error)};
}

// Undoes the set-up steps in reverse order, however the shell leaves.
struct Teardown {
    GLFWwindow* window = nullptr;
    bool glfw = false;
    bool imgui = false;
    bool imgui_glfw = false;
    bool imgui_gl = false;

    // Runs in reverse order of set-up: renderer backend, window backend, ImGui context, window,
    // then GLFW. The flags stop steps that never ran from being undone.
    ~Teardown() {
        if (imgui_gl) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (imgui_glfw) {
            ImGui_ImplGlfw_Shutdown();
        }
        if (imgui) {
            ImGui::DestroyContext();
        }
        if (window != nullptr) {
            glfwDestroyWindow(window);
        }
        if (glfw) {
            glfwTerminate();
        }
    }
};

// Returns whether the next frame is to be drawn at once.
bool draw_frame(GLFWwindow* window, Application& app, GuiContext& ctx, FrameSettling& settling,
                const RepaintTarget& repaint) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // Runs after NewFrame so the frame's input is already in ImGuiIO. frame_finished follows
    // Render so the window state it records is complete.
    settling.frame_started(repaint.requests());
    app.on_frame(ctx);
    ImGui::Render();
    // The decision is made before presenting, and returned after the buffer swap.
    const bool again = settling.frame_finished(app);

    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    // Clears to the theme's window background colour, forced opaque.
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    return again;
}

}  // namespace

std::expected<void, GuiShellError> run_native(const std::string& app_name, const WindowOptions& options,
                                              const AppCreator& create_app) {
    {
        // Drops an error left from an earlier run so it is not blamed for a failure in this one.
        std::lock_guard lock(g_error_mutex);
        g_last_glfw_error.clear();
    }
    glfwSetErrorCallback(on_glfw_error);

    Teardown teardown;
    if (glfwInit() != GLFW_TRUE) {
        return std::unexpected(shell_error("Failed to initialise the window system"));
    }
    teardown.glfw = true;

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    teardown.window =
        glfwCreateWindow(options.initial_width, options.initial_height, app_name.c_str(), nullptr, nullptr);
    if (teardown.window == nullptr) {
        return std::unexpected(shell_error("Failed to create the window and its OpenGL context"));
    }
    GLFWwindow* window = teardown.window;
    glfwSetWindowSizeLimits(window, options.min_inner_width, options.min_inner_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    teardown.imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    // Nulling both stops ImGui writing an imgui.ini or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    const Fonts fonts = add_fonts(*io.Fonts);

    if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
        return std::unexpected(GuiShellError{"Failed to set up the GUI's window backend"});
    }
    teardown.imgui_glfw = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        return std::unexpected(GuiShellError{"Failed to set up the GUI's OpenGL renderer"});
    }
    teardown.imgui_gl = true;

    // A repaint posts an empty GLFW event, which ends glfwWaitEvents from any thread.
    auto repaint = std::make_shared<RepaintTarget>([] { glfwPostEmptyEvent(); });
    {
        // The store and context live in this block so they are destroyed before Teardown shuts
        // down ImGui and the GL context.
        GlTextureStore textures;
        GuiContext ctx(textures, repaint, fonts);
        CreationContext creation{ctx};
        AppResult app = create_app(creation);
        // A successful result that holds null also counts as failure and is reported as "no
        // application".
        if (!app || *app == nullptr) {
            repaint->disconnect();
            return std::unexpected(GuiShellError{
                fmt::format("Failed to create the application: {}", app ? "no application" : app.error())});
        }

        FrameSettling settling;
        bool draw_at_once = true;
        while (!glfwWindowShouldClose(window)) {
            // Polls when the last frame asked for another at once; otherwise blocks until input or
            // a repaint request arrives.
            if (draw_at_once) {
                glfwPollEvents();
            } else {
                glfwWaitEvents();
            }
            // Closing may arrive during the wait; no frame is drawn after it.
            if (glfwWindowShouldClose(window)) {
                break;
            }
            draw_at_once = draw_frame(window, **app, ctx, settling, *repaint);
        }

        // The application goes first, while its context and textures exist;
        // repaint requests from other threads are ignored from here on.
        app->reset();
        repaint->disconnect();
    }
    return {};
}

}  // namespace ranging_ui
