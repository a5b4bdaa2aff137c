// Linked into every test program (orv_add_test). cpprestsdk schedules task continuations on
// its static thread pool, and those still queued when a program exits (after a listener
// closed, or after an http_client request) are never freed; LeakSanitizer then reports them
// at random, depending on timing. The patterns name only cpprestsdk's own task and buffer
// allocations, so that a leak in our code is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:pplx::details::_Task_ptr\n"
           "leak:_ScheduleFuncWithAutoInline\n"
           "leak:pplx::details::_WhenAllImpl\n"
           "leak:pplx::details::_Task_impl_base::_RegisterCancellation\n"
           "leak:pplx::details::_CancellationTokenState::TokenRegistrationContainer\n"
           "leak:_ThenImpl\n"
           "leak:Concurrency::streams::producer_consumer_buffer\n"
           "leak:Concurrency::streams::details::streambuf_state_manager\n"
           "leak:web::http::details::http_msg_base::http_msg_base\n";
}
