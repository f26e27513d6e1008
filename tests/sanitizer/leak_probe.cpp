// Links the leaking library; the leak report at exit is what the probe checks.
int main()
{
    return 0;
}
